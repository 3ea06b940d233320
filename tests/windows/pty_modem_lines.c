/*
 * Test harness only, never shipped: LD_PRELOAD into Wine so that a pseudo-terminal answers the
 * modem-line ioctls a real COM port answers (TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC and
 * TIOCGICOUNT). Wine's serial driver asks for them around every WaitCommEvent; a pty refuses
 * them, and Wine then aborts every pending wait (error 995) hundreds of times a second, so a
 * Windows program under test could not wait for the emulator's replies as it does on a real
 * port. Only refused calls on a terminal are answered: the lines read as "DSR, CTS and carrier
 * present", changes are accepted and forgotten, the interrupt counters stay at zero.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int ioctl(int fd, unsigned long request, ...) {
    static int (*real_ioctl)(int, unsigned long, ...);
    if (real_ioctl == NULL) {
        real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    }
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);

    const int result = real_ioctl(fd, request, argument);
    if (result == 0 || (errno != EINVAL && errno != ENOTTY && errno != EIO)) {
        return result;
    }
    const int refused = errno;
    if (!isatty(fd)) {
        errno = refused;
        return result;
    }
    switch (request) {
        case TIOCMGET:
            *(int*)argument = TIOCM_DSR | TIOCM_CTS | TIOCM_CAR;
            return 0;
        case TIOCMSET:
        case TIOCMBIS:
        case TIOCMBIC:
            return 0;
        case TIOCGICOUNT:
            memset(argument, 0, sizeof(struct serial_icounter_struct));
            return 0;
        default:
            errno = refused;
            return result;
    }
}
