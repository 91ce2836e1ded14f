// The main of every test binary. Test discovery runs the binaries at build time without the
// test environment, so the offscreen platform is chosen here when nothing else was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

namespace {

// Gives each test a fresh, empty program home, removed when the test ends.
class TFreshHomePerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        FHome = std::make_unique<QTemporaryDir>();
        qputenv("PARLOWEN_HOME", FHome->path().toUtf8());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        qunsetenv("PARLOWEN_HOME");
        FHome.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> FHome;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TFreshHomePerTest);
    return RUN_ALL_TESTS();
}
