// One QApplication for the whole test program, made on the main thread before
// the first test; GUI classes and queued events need it.
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        _app = std::make_unique<QApplication>(_argc, _argv);
    }
    void TearDown() override { _app.reset(); }

private:
    int _argc = 1;
    char _name[16] = "util_tests";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QApplication> _app;
};

[[maybe_unused]] ::testing::Environment* const kEnv =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace
