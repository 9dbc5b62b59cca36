// Builds without DLLs link the runtime in: there is no separate image to read, so the runtime
// does not tell its layout.
#include "platform/loaded_runtime.h"

namespace pnx {

const RemoteStorageLayout& loadedRuntimeRemoteStorageLayout() {
    return defaultRemoteStorageLayout();
}

} // namespace pnx
