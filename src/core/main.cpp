#include <cstdio>

// The server core has not landed yet: the program only says so.
int main() {
  std::fputs("vek-server: the server core is not built yet; nothing to run.\n", stderr);
  return 1;
}
