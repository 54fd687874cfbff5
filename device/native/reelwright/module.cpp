// The module _reelwright: its definition record, its method table and its two string
// attributes. It keeps no state and sets nothing up in FFmpeg.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include "probe.h"
#include "remux.h"

static PyMethodDef module_methods[] = {
    {"remux", python_remux, METH_VARARGS, "Stream-copy local media into faststart MP4."},
    {"apple_probe", ios_media_probe, METH_VARARGS, "Read native AVFoundation playback capability."},
    {nullptr, nullptr, 0, nullptr},
};

static PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_reelwright",   // m_name
    nullptr,         // m_doc
    -1,              // m_size: single-phase initialisation, no module state
    module_methods,  // m_methods
    nullptr,         // m_slots
    nullptr,         // m_traverse
    nullptr,         // m_clear
    nullptr,         // m_free
};

PyMODINIT_FUNC PyInit__reelwright()
{
    PyObject *module = PyModule_Create2(&module_definition, PYTHON_API_VERSION);
    if (!module)
        return nullptr;
    // Not examined: a failure leaves its exception pending, and the import fails with it.
    PyModule_AddStringConstant(module, "version", av_version_info());
    PyModule_AddStringConstant(module, "license", avformat_license());
    return module;
}
