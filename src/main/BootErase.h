// Erasing the boot loader of a drive (or of its communication module at node 0x80): the
// erase command, then the confirmation text that the boot loader checks first. The results
// are not checked; the boot loader answers what it can.
#pragma once

namespace tessar {

class ModbusMaster;

void EraseBootLoader(ModbusMaster& master, int node);

}  // namespace tessar
