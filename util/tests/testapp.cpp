// One QApplication for the whole test program, made on the main thread before
// the first test; GUI classes and queued events need it. It is never destroyed:
// the offscreen platform does not free its screen on shutdown, and a reachable
// application keeps the leak checker quiet about that. Every GUI test program
// links this one file (the object library guitestapp), named as the program is.
#include <gtest/gtest.h>

#include <QApplication>
#include <cerrno>

namespace {

int g_argc = 1;
char* g_argv[] = {program_invocation_short_name, nullptr};
QApplication* g_app = nullptr;

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!g_app) g_app = new QApplication(g_argc, g_argv);
    }
};

[[maybe_unused]] ::testing::Environment* const kEnv =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace
