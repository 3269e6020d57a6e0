#include "app/single_instance.h"

#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/db/temp_folder.h"

namespace zorvik::app {
namespace {

using testing::TempFolder;

bool WaitUntil(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(60000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
    return true;
}

// A later start hands over its paths from a thread of its own, as a second process would; the
// first copy serves it from its event loop.
std::optional<QStringList> HandOverAndWait(SingleInstance& first, const std::string& folder,
                                           const QStringList& paths, bool* handedOver) {
    std::optional<QStringList> received;
    const QMetaObject::Connection connection = QObject::connect(
        &first, &SingleInstance::Started, [&](const QStringList& got) { received = got; });
    std::atomic<bool> done{false};
    std::thread later([&] {
        *handedOver = SingleInstance(folder).HandOver(paths);
        done = true;
    });
    WaitUntil([&] { return done.load(); });
    later.join();
    QCoreApplication::processEvents();
    QObject::disconnect(connection);
    return received;
}

TEST(SingleInstanceTest, LaterStartHandsItsPathsToTheFirst) {
    TempFolder folder;
    const std::string runDirectory = folder.Path().string();
    SingleInstance first(runDirectory);
    ASSERT_TRUE(first.Listen());
    // Only this user may reach the socket.
    EXPECT_EQ(QFileInfo(SingleInstance::SocketPathFor(runDirectory)).ownerId(), ::geteuid());

    for (const QStringList& paths :
         {QStringList{}, QStringList{"/一/1.txt"}, QStringList{"/一/1.txt", "/二/2 .txt"}}) {
        bool handedOver = false;
        const std::optional<QStringList> received =
            HandOverAndWait(first, runDirectory, paths, &handedOver);
        EXPECT_TRUE(handedOver);
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(*received, paths);
    }

    // Another work database folder is another window.
    TempFolder other;
    EXPECT_NE(SingleInstance::SocketPathFor(other.Path().string()),
              SingleInstance::SocketPathFor(runDirectory));
    EXPECT_FALSE(SingleInstance(other.Path().string()).HandOver({}));
}

// A socket file left by a copy that was killed answers nobody: a later start goes on by itself,
// and listening takes the name over.
TEST(SingleInstanceTest, LeftOverSocketIsTakenOver) {
    TempFolder folder;
    const std::string runDirectory = folder.Path().string();
    {
        QFile stale(SingleInstance::SocketPathFor(runDirectory));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(SingleInstance(runDirectory).HandOver({}));
    SingleInstance first(runDirectory);
    ASSERT_TRUE(first.Listen());
    bool handedOver = false;
    EXPECT_TRUE(HandOverAndWait(first, runDirectory, {"/a.txt"}, &handedOver).has_value());
    EXPECT_TRUE(handedOver);
}

}  // namespace
}  // namespace zorvik::app
