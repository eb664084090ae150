#pragma once

#include <dlfcn.h>

// Whether the dynamic loader has the shared object of this name mapped in the
// process, asked without loading it.
inline bool isLibraryMapped(const char *name)
{
    void *handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}
