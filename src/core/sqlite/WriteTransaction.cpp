/*
 * Commits a SQLiteCpp transaction and counts each successful commit in a counter kept per thread.
 */
#include "core/sqlite/WriteTransaction.h"

namespace vek::sqlite {

namespace {

thread_local std::uint64_t committed_on_this_thread = 0;

}  // namespace

void WriteTransaction::commit() {
  SQLite::Transaction::commit();
  // Skipped when the commit above throws.
  ++committed_on_this_thread;
}

std::uint64_t WriteTransaction::CommittedOnThisThread() {
  return committed_on_this_thread;
}

}  // namespace vek::sqlite
