/* Starts a command and prints the milliseconds from its exec to the first
 * MapNotify of a top-level window of the given size on the X display, then
 * the resident memory of the process a given time later.
 *   map_watch WIDTH HEIGHT RSS_DELAY_MS COMMAND [ARGS...]
 * prints: "<map ms> <rss KiB> <cpu ms>" and ends the command; cpu ms is the
 * processor time all the command's threads had used at the map (from
 * /proc/PID/task/TID/schedstat), a figure that other load on the machine
 * changes far less than the wall-clock time. */
#include <dirent.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static long rss_kib(pid_t pid) {
    char path[64], line[256];
    long kib = -1;
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0) kib = strtol(line + 6, NULL, 10);
    fclose(f);
    return kib;
}

static double cpu_ms(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* dir = opendir(path);
    if (!dir) return -1;
    double ns = 0;
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        if (e->d_name[0] == '.') continue;
        char stat[320];
        snprintf(stat, sizeof stat, "/proc/%d/task/%s/schedstat", (int)pid, e->d_name);
        FILE* f = fopen(stat, "r");
        if (!f) continue;
        unsigned long long run = 0;
        if (fscanf(f, "%llu", &run) == 1) ns += (double)run;
        fclose(f);
    }
    closedir(dir);
    return ns / 1e6;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: map_watch WIDTH HEIGHT RSS_DELAY_MS COMMAND [ARGS...]\n");
        return 2;
    }
    int width = atoi(argv[1]), height = atoi(argv[2]), delay = atoi(argv[3]);
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "map_watch: cannot open display\n");
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    double start = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    double mapped = -1, cpu = -1;
    while (mapped < 0 && now_ms() - start < 30000) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify) {
                XWindowAttributes a;
                if (XGetWindowAttributes(dpy, ev.xmap.window, &a) && a.width == width && a.height == height) {
                    mapped = now_ms() - start;
                    cpu = cpu_ms(pid);
                    break;
                }
            }
        }
        if (mapped < 0) usleep(1000);
    }
    double target = start + delay;
    while (now_ms() < target) usleep(10000);
    long rss = rss_kib(pid);
    kill(pid, SIGTERM);
    waitpid(pid, NULL, 0);
    printf("%.1f %ld %.1f\n", mapped, rss, cpu);
    XCloseDisplay(dpy);
    return mapped < 0 ? 1 : 0;
}
