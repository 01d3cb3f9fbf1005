// A stop request that a waiting thread can sleep on: raised once, it stays
// raised (its descriptor readable) until it is reset, so every thread that
// polls the descriptor wakes at once. Any thread may raise, reset or test
// it.
#pragma once

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Raise();
    void Reset();
    bool Raised() const;
    // Readable while raised; -1 when the system gave no descriptor (then
    // waiters fall back to their time slices).
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};
