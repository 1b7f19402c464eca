#include "main/Module1.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QScreen>
#include <QStandardPaths>
#include <csignal>

#include "main/Pictures.h"
#include "main/frmMain.h"

namespace kelo::manager {

void ConfigureApplication() {
    QApplication::setApplicationName("KeloManager");
    // No display name: desktops would add it to every window's title, and a
    // message box titled "KALVON" must show just that.
    QApplication::setWindowIcon(ProgramIcon());
    // Under a file-size limit (`ulimit -f`) a write past it would end the
    // program on the spot, leaving a file cut off mid-line. Ignored, the
    // write fails instead and the download puts the file back as it was.
    std::signal(SIGXFSZ, SIG_IGN);
}

int Main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ConfigureApplication();

    // One instance per user: the lock lives in the user's runtime folder and
    // goes away with the process, also when it dies.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    QLockFile lock(QDir(folder).filePath("KeloManager.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) return 0;

    frmMain window;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}

}  // namespace kelo::manager
