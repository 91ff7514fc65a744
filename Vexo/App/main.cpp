// The program entry: one instance per user. A later start hands its folders (or a reopen) to the
// running instance and ends; the first start shows the window, or runs headless at login.
#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Processes/Environment.h"
#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/NamedThread.h"
#include "Resources/Localized.h"
#include "Vexo/App/AppDelegate.h"
#include "Vexo/App/InstanceServer.h"
#include "Vexo/App/LaunchTiming.h"
#include "Vexo/App/LoginItem.h"
#include "Vexo/TerminalView/BundledFonts.h"
#include "Vexo/TerminalView/TerminalRenderer.h"

#include <QApplication>
#include <QSessionManager>
#include <QSurfaceFormat>
#include <QOpenGLContext>
#include <QSocketNotifier>
#include <QTimer>
#include <QImageReader>

#include <csignal>
#include <functional>
#include <future>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace korvel;

namespace {
const Logger mainLog{"Main"};

constexpr const char* usage =
    "Usage: korvel [OPTION]... [FOLDER|FILE]...\n"
    "Opens each folder as a terminal tab and each file as a file tab, in the running Korvel when\n"
    "there is one. Without arguments it opens a window, or brings the open one forward.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  --             take every argument after it as a path\n";
int quitPipe[2] = {-1, -1};

void requestQuit(int)
{
    const char byte = 'q';
    (void)!::write(quitPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the program at once, whatever runs or is being asked: the one who
// sends them cannot answer a question in a window. The socket goes and the saved tabs stay.
void quitOnSignals(QObject* owner, std::function<void()> quit)
{
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [quit = std::move(quit)] {
        char bytes[16];
        while (::read(quitPipe[0], bytes, sizeof bytes) > 0) {
        }
        quit();
    });
    struct sigaction action {};
    action.sa_handler = requestQuit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// The image format plugins (the style's icons, the application icon) and the main thread's
// plural rules, whose thread-local storage is registered under the loader's lock.
void loadBeforeDriver()
{
    QImageReader::supportedImageFormats();
    preparePluralRules();
}

// Mesa's software renderer spreads every frame over a thread per core. A terminal's frames are a
// few textured quads: past four threads the hand-offs between them cost more CPU than they save,
// on the cores the programs in the terminal need. Other drivers ignore the variable; a value the
// user set stands.
void limitSoftwareRendererThreads()
{
    constexpr unsigned threads = 4;
    if (std::thread::hardware_concurrency() > threads)
        setForThisProcess("LP_NUM_THREADS", std::to_string(threads).c_str());
}
} // namespace

int main(int argc, char** argv)
{
    // First: nothing else runs yet to read the environment while it changes.
    limitSoftwareRendererThreads();
    const FirstFrameTiming launch = launchTiming();

    bool asLoginItem = false;
    bool optionsEnded = false;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // Options are answered here, before any window or the running instance is involved;
        // after "--" everything is a path, also what starts with "-".
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            arguments.push_back(std::move(argument));
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == LoginItem::argument) {
            asLoginItem = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (argument == "--version") {
            std::printf("korvel %s\n", KORVEL_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "korvel: unknown option '%s'\nTry 'korvel --help' for more information.\n", argument.c_str());
            return 2;
        }
    }
    std::error_code error;
    const InstanceRequest request = InstanceRequest::fromArguments(arguments, std::filesystem::current_path(error).string());

    auto server = std::make_shared<InstanceServer>(paths::instanceSocket());
    switch (server->listen()) {
    case InstanceServer::Claim::listening:
        break;
    case InstanceServer::Claim::anotherInstance:
        // A start at login while the application already runs has nothing to add.
        if (asLoginItem)
            return 0;
        if (forwardToRunningInstance(server->socketPath(), request))
            return 0;
        std::fprintf(stderr, "korvel: the running instance did not answer\n");
        return 1;
    case InstanceServer::Claim::failed:
        // Without the socket this start still works; later starts just cannot find it.
        mainLog.error("Running without the single-instance socket");
        break;
    }

    QSurfaceFormat::setDefaultFormat(TerminalRenderer::surfaceFormat());
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvel"));
    QApplication::setApplicationVersion(QStringLiteral(KORVEL_VERSION));
    QApplication::setDesktopFileName(QString::fromUtf8(paths::bundleIdentifier().data(), qsizetype(paths::bundleIdentifier().size())));
    QApplication::setQuitOnLastWindowClosed(false);
    // Never destroyed: threads of the shared pool may post to the main executor, through strands
    // that live in its context, until the process has ended.
    auto* mainContext = new qt::QtMainContext;
    mainContext->installAsMainExecutor();
    server->startAccepting();

    // What the first window loads dynamically is loaded before the OpenGL driver: loading the
    // driver holds the dynamic loader's lock, which the window would wait for. Making a thread
    // waits for it too: the threads the launch needs are made first (the shared pool's, the first
    // shell's reader, the font warm-up).
    loadBeforeDriver();
    sharedPool();
    reserveThread();
    // The first use of the font machinery, off the main thread while the window is made, once the
    // bundled fonts are known.
    std::promise<void> fontsRegistered;
    std::thread warmUp([registered = fontsRegistered.get_future()] {
        registered.wait();
        const Theme theme = Theme::minimal(Theme::Appearance::dark);
        TerminalRenderer::prewarm(theme.terminalFont.family, theme.terminalFont.size, 2);
    });
    // Loading and starting the OpenGL driver is the longest step of showing the window: a context
    // made and dropped on a thread of its own does it while the fonts, the window and its shell
    // are made.
    std::thread glWarmUp;
    if (!asLoginItem)
        glWarmUp = std::thread([] {
            QOpenGLContext context;
            context.setFormat(TerminalRenderer::surfaceFormat());
            context.create();
        });
    registerBundledFonts();
    fontsRegistered.set_value();

    {
        auto delegate = std::make_shared<AppDelegate>(launch, server);
        if (request.kind == InstanceRequest::Kind::open)
            delegate->handle(request);
        quitOnSignals(&application, [&] { delegate->quit(); });
        // Logging out: the same quit, never a close of each window (that would empty the saved tabs).
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &application,
                         [&](QSessionManager&) { delegate->shouldTerminate(true); });
        QTimer::singleShot(0, [&] { delegate->didFinishLaunching(asLoginItem); });
        application.exec();
        delegate->willTerminate();
        // Out of the list before they go: a closing window's menus ask for the front window.
        std::exchange(delegate->windows, {}).clear();
    }
    warmUp.join();
    if (glWarmUp.joinable())
        glWarmUp.join();
    // Work still posted to the main thread now has nothing left to run on.
    mainContext->close();
    return 0;
}
