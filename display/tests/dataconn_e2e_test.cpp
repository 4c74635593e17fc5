// The data link against the real server: appserver on the built-in simulator as a
// child process on 127.0.0.1.
#include <gtest/gtest.h>

int placeholder_e2e = 0;
