# Qt and PySide6 for the host. The host compiles against Debian's Qt headers and links the Qt
# libraries of the PySide6 wheel, so that the process loads exactly one Qt: the wheel's.
set(QUILLMERE_PACKAGES "${QUILLMERE_DEPS}/packages")
set(QUILLMERE_QT_LIBDIR "${QUILLMERE_PACKAGES}/PySide6/Qt/lib")
find_path(QUILLMERE_QT_INCLUDE QtCore/qglobal.h PATH_SUFFIXES qt6 REQUIRED)

# Quillmere::Qt<Module>: Debian's headers of the module, the wheel's library.
function(quillmere_qt_module module)
  add_library(Quillmere::Qt${module} SHARED IMPORTED GLOBAL)
  set_target_properties(Quillmere::Qt${module} PROPERTIES
    IMPORTED_LOCATION "${QUILLMERE_QT_LIBDIR}/libQt6${module}.so.6"
    INTERFACE_INCLUDE_DIRECTORIES "${QUILLMERE_QT_INCLUDE};${QUILLMERE_QT_INCLUDE}/Qt${module}"
    # Qt binds its own references to its data (meta-objects above all) inside its libraries, so
    # code that uses Qt is compiled as -fPIC, also in executables: -fPIE would let the linker
    # copy that data into the executable, and qobject_cast would then fail.
    INTERFACE_COMPILE_OPTIONS "-fPIC"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

quillmere_qt_module(Core)
# Tells CMake's AUTOMOC which Qt it works for, and with what: Debian's moc, of the same Qt as the
# headers.
set_target_properties(Quillmere::QtCore PROPERTIES INTERFACE_QT_MAJOR_VERSION 6)
find_program(QUILLMERE_QT_MOC moc PATHS /usr/lib/qt6/libexec NO_DEFAULT_PATH REQUIRED)
quillmere_qt_module(Gui Quillmere::QtCore)
quillmere_qt_module(DBus Quillmere::QtCore)

# The extension-module libraries of the PySide6 and Shiboken wheels that the host registers as
# built-in modules, by module name; each file holds one PyInit_<name>.
set(QUILLMERE_BUILTIN_MODULES
  PySide6/QtCore PySide6/QtGui PySide6/QtNetwork PySide6/QtQml PySide6/QtQuick
  PySide6/QtOpenGL PySide6/QtQuickControls2 PySide6/QtSvg shiboken6/Shiboken)
