// Today's runtimes hand out remote storage by the version the library names, 016, which keeps
// layout D's slots: there is nothing to search for.
#include "platform/loaded_runtime.h"

namespace pnx {

const RemoteStorageLayout& loadedRuntimeRemoteStorageLayout() {
    return *remoteStorageLayoutForVersion(13);
}

} // namespace pnx
