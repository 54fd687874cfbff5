// Preloaded into the host by the start-up failure tests. The embedding call that FAILING_CALL
// names reports a failure instead of doing its work: the error "injected failure", or a request
// to exit with FAILING_EXIT_CODE when that is set. PyWideStringList_Append fails only for the
// item that ends with FAILING_ITEM. Every append and every clearing of a configuration is
// written to standard error, so that a test sees which of them the host made.
#define _GNU_SOURCE
#include <Python.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define NEXT(function) ((__typeof__(&function))dlsym(RTLD_NEXT, #function))

static int failing(const char *call)
{
    const char *name = getenv("FAILING_CALL");
    return name && strcmp(name, call) == 0;
}

static PyStatus failure(void)
{
    const char *code = getenv("FAILING_EXIT_CODE");
    return code ? PyStatus_Exit(atoi(code)) : PyStatus_Error("injected failure");
}

static int ends_with(const wchar_t *item, const char *suffix)
{
    wchar_t wide[256];
    if (!suffix || mbstowcs(wide, suffix, 256) >= 256)
        return 0;
    const size_t length = wcslen(item), suffix_length = wcslen(wide);
    return length >= suffix_length && wcscmp(item + length - suffix_length, wide) == 0;
}

PyStatus Py_PreInitialize(const PyPreConfig *config)
{
    return failing("Py_PreInitialize") ? failure() : NEXT(Py_PreInitialize)(config);
}

PyStatus PyConfig_SetBytesArgv(PyConfig *config, Py_ssize_t argc, char *const *argv)
{
    if (failing("PyConfig_SetBytesArgv"))
        return failure();
    return NEXT(PyConfig_SetBytesArgv)(config, argc, argv);
}

PyStatus PyWideStringList_Append(PyWideStringList *list, const wchar_t *item)
{
    fprintf(stderr, "PyWideStringList_Append(%ls)\n", item);
    if (failing("PyWideStringList_Append") && ends_with(item, getenv("FAILING_ITEM")))
        return failure();
    return NEXT(PyWideStringList_Append)(list, item);
}

void PyConfig_Clear(PyConfig *config)
{
    fprintf(stderr, "PyConfig_Clear\n");
    NEXT(PyConfig_Clear)(config);
}
