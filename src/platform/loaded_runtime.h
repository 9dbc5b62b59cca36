// The steam_api.dll that this process loaded for the library, looked at without calling it.
#pragma once

#include "platform/remote_storage_layout.h"

namespace pnx {

// The remote-storage layout of the loaded runtime: the layout of the one interface version its
// image holds, else the default. Reads the mapped image only; calls nothing in the runtime.
// Where there is no runtime image to read (a build without DLLs), the default. The bindings for
// runtimes of SDK 1.37 and for flat runtimes answer the layout of the version they ask for.
const RemoteStorageLayout& loadedRuntimeRemoteStorageLayout();

} // namespace pnx
