#include "sim/LineSpeed.h"

// termios2 gives the rate as a number, whatever it is; glibc's <termios.h> must not be
// included next to the kernel's definitions.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

uint32_t terminalLineSpeed(int fd) {
  struct termios2 tio {};
  if (fd < 0 || ioctl(fd, TCGETS2, &tio) != 0) return 0;
  return tio.c_ospeed;
}

}  // namespace sim
