// The application host: configures the embedded interpreter so that everything it sees lies in
// the bundle, registers the PySide6 modules linked into the executable as built-in modules, and
// runs the Python program's main.py with the process arguments.
#include <Python.h>

#include "notification_bridge.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <pthread.h>

extern "C" {
PyObject *PyInit_QtCore();
PyObject *PyInit_QtGui();
PyObject *PyInit_QtNetwork();
PyObject *PyInit_QtQml();
PyObject *PyInit_QtQuick();
PyObject *PyInit_QtOpenGL();
PyObject *PyInit_QtQuickControls2();
PyObject *PyInit_QtSvg();
PyObject *PyInit_Shiboken();
}

namespace {

struct BuiltinModule {
    const char *name;
    PyObject *(*initialise)();
};

constexpr BuiltinModule builtinModules[] = {
    {"PySide6.QtCore", PyInit_QtCore},
    {"PySide6.QtGui", PyInit_QtGui},
    {"PySide6.QtNetwork", PyInit_QtNetwork},
    {"PySide6.QtQml", PyInit_QtQml},
    {"PySide6.QtQuick", PyInit_QtQuick},
    {"PySide6.QtOpenGL", PyInit_QtOpenGL},
    {"PySide6.QtQuickControls2", PyInit_QtQuickControls2},
    {"PySide6.QtSvg", PyInit_QtSvg},
    {"shiboken6.Shiboken", PyInit_Shiboken},
};

constexpr const char *standardLibraryComponent =
    "lib/python" Py_STRINGIFY(PY_MAJOR_VERSION) "." Py_STRINGIFY(PY_MINOR_VERSION);

// One line on standard error per message: the host's log.
[[gnu::format(printf, 1, 2)]] void logLine(const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

const char *errorText(const PyStatus &status)
{
    return status.err_msg ? status.err_msg : "no error message";
}

// The bundle's resource folder: the folder that holds the executable.
std::string resourceFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

std::string join(const std::string &folder, const char *component)
{
    return folder + '/' + component;
}

// Appends one folder to the module search path; ends the process if the interpreter refuses it.
void appendSysPath(PyConfig &config, const std::string &folder)
{
    wchar_t *decoded = Py_DecodeLocale(folder.c_str(), nullptr);
    if (!decoded) {
        logLine("Failed to add %s to sys.path: %s", folder.c_str(), "cannot decode the path");
        PyConfig_Clear(&config);
        Py_ExitStatusException(PyStatus_NoMemory());
    }
    const PyStatus status = PyWideStringList_Append(&config.module_search_paths, decoded);
    PyMem_RawFree(decoded);
    if (PyStatus_Exception(status)) {
        logLine("Failed to add %s to sys.path: %s", folder.c_str(), errorText(status));
        PyConfig_Clear(&config);
        Py_ExitStatusException(status);
    }
}

// Initialises the interpreter with SIGINT held back, and lets it come after. The interpreter
// installs its handler before it imports the site module, and a KeyboardInterrupt raised there
// fails the whole start-up ("Failed to import the site module"). Held until the initialisation
// has returned, a SIGINT reaches that handler then, and the program meets it as a
// KeyboardInterrupt when it starts. Nothing else runs yet that could take the signal instead.
PyStatus initializeWithSigintHeld(const PyConfig &config)
{
    sigset_t sigint;
    sigset_t previous;
    sigemptyset(&sigint);
    sigaddset(&sigint, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigint, &previous);
    const PyStatus status = Py_InitializeFromConfig(&config);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return status;
}

// Ends the process with main's status, 0, as the exit-time clean-up begins, which C++ starts
// with the thread-local objects of main's thread, the newest first: one made as main returns
// comes first. The interpreter is never finalised, so nothing stops the program's other threads,
// and the clean-up would free Python objects under them: Shiboken's binding manager holds its
// lock while it frees the wrappers that remain; freeing a socket or a C++ object there lets go of
// the interpreter lock, and a thread that takes it to emit a Qt signal waits for the binding
// manager's lock for good. Qt's clean-up of the main thread would also deliver the deletions that
// the program left pending, too late for a Qt Quick item, whose destructor crashes there. The
// kernel releases all that the clean-up would; only standard output, the one standard stream
// with a buffer, is flushed: another stream's lock may be held by a thread blocked on a full pipe.
struct EndBeforeCleanUp {
    ~EndBeforeCleanUp()
    {
        std::fflush(stdout);
        std::_Exit(EXIT_SUCCESS);
    }
};

} // namespace

// Qt is shared on this platform, so no plug-in is registered statically before this routine.
using quillmere::startNotificationBridge;
Q_COREAPP_STARTUP_FUNCTION(startNotificationBridge)

int main(int argc, char *argv[])
{
    const std::string resources = resourceFolder();
    const std::string home = join(resources, "python");
    const std::string standardLibrary = join(home, standardLibraryComponent);
    const std::string extensions = join(standardLibrary, "lib-dynload");
    const std::string packages = join(resources, "packages");

    for (const BuiltinModule &module : builtinModules)
        PyImport_AppendInittab(module.name, module.initialise);

    PyPreConfig preconfig;
    PyPreConfig_InitIsolatedConfig(&preconfig);
    preconfig.utf8_mode = 1;
    PyStatus status = Py_PreInitialize(&preconfig);
    if (PyStatus_Exception(status)) {
        logLine("Python pre-init failed: %s", errorText(status));
        Py_ExitStatusException(status);
    }

    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.buffered_stdio = 0;
    config.write_bytecode = 0;
    config.install_signal_handlers = 1;
    // Decoded in UTF-8 mode; the configuration owns the string from here on.
    config.home = Py_DecodeLocale(home.c_str(), nullptr);

    status = PyConfig_SetBytesArgv(&config, static_cast<Py_ssize_t>(argc), argv);
    if (PyStatus_Exception(status)) {
        logLine("Failed to set sys.argv: %s", errorText(status));
        PyConfig_Clear(&config);
        Py_ExitStatusException(status);
    }

    config.module_search_paths_set = 1;
    for (const std::string *folder : {&standardLibrary, &extensions, &packages, &resources})
        appendSysPath(config, *folder);

    status = initializeWithSigintHeld(config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        logLine("Python init failed: %s", errorText(status));
        Py_ExitStatusException(status);
    }
    logLine("Python %s initialized", Py_GetVersion());

    const std::string script = join(resourceFolder(), "main.py");
    FILE *file = std::fopen(script.c_str(), "r");
    if (!file) {
        logLine("Failed to open %s", script.c_str());
        return 0;
    }
    const int result = PyRun_SimpleFileExFlags(file, script.c_str(), 0, nullptr);
    std::fclose(file);
    if (result != 0) {
        logLine("Python script failed (code %d)", result);
        if (PyErr_Occurred())
            PyErr_Print();
    }
    thread_local EndBeforeCleanUp ending;
    return 0;
}
