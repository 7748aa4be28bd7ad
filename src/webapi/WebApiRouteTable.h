#pragma once
// The web API's routes, one row each: what they take, where they run and what answers them.
#include <memory>
#include <vector>

#include "webapi/WebApiRoute.h"

namespace vek::server {

class WebApiHandlers;

std::vector<WebApiRoute> WebApiRouteTable(const std::shared_ptr<const WebApiHandlers>& handlers);

}  // namespace vek::server
