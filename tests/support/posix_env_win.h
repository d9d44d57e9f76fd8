// setenv and unsetenv for the tests on Windows, which has neither; every
// test there includes this first (cmake/tolv.cmake). They change the
// process's environment, which os::LookupEnv reads, and the C runtime's
// copy, which getenv reads.
#pragma once

#if defined(_WIN32)
#ifdef __cplusplus
extern "C" {
#endif
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
#ifdef __cplusplus
}
#endif
#endif
