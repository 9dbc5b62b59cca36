// Runtimes of SDK 1.37 hand out remote storage by the version the library names, 013, whose
// layout is D: there is nothing to search for.
#include "platform/loaded_runtime.h"

namespace pnx {

const RemoteStorageLayout& loadedRuntimeRemoteStorageLayout() {
    return *remoteStorageLayoutForVersion(13);
}

} // namespace pnx
