// One build of the library loaded by path, its exports bound by name: benchmarks that set builds side by
// side in one run load each this way.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "zot_interface.h"

namespace zot::bench {

struct Library {
  std::string path;
  void* handle = nullptr;
  decltype(&ZOTIFThreadFileOpen) open = nullptr;
  decltype(&ZOTIFThreadFileSave) save = nullptr;
  decltype(&ZOTIFThreadFileClose) close = nullptr;
  decltype(&ZOTIFThreadCreateImage) create_image = nullptr;
  decltype(&ZOTIFThreadDeleteZOTBytes) delete_bytes = nullptr;

  // Whether the library loaded with every export these benchmarks call.
  bool load(const std::string& file) {
    path = file;
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      return false;
    }
    open = reinterpret_cast<decltype(open)>(dlsym(handle, "ZOTIFThreadFileOpen"));
    save = reinterpret_cast<decltype(save)>(dlsym(handle, "ZOTIFThreadFileSave"));
    close = reinterpret_cast<decltype(close)>(dlsym(handle, "ZOTIFThreadFileClose"));
    create_image = reinterpret_cast<decltype(create_image)>(dlsym(handle, "ZOTIFThreadCreateImage"));
    delete_bytes = reinterpret_cast<decltype(delete_bytes)>(dlsym(handle, "ZOTIFThreadDeleteZOTBytes"));
    return open != nullptr && save != nullptr && close != nullptr && create_image != nullptr &&
           delete_bytes != nullptr;
  }
};

}  // namespace zot::bench
