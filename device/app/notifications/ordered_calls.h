// Calls that run one at a time, on one thread, in the order in which their places were taken,
// also when a call is known only some time after its place was taken.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmere {

class OrderedCalls {
public:
    using Call = std::function<void()>;
    struct Place;

    // The calls run on RUNNER's thread, from its event loop.
    explicit OrderedCalls(QObject &runner) : runner_(runner) {}

    // A place at the end of the order, taken now. While a Filling of it lives on a thread, the
    // calls appended on that thread go into it; once the Filling ends, its calls run in turn.
    std::shared_ptr<Place> takePlace();

    class Filling {
    public:
        Filling(OrderedCalls &calls, std::shared_ptr<Place> place);
        ~Filling();
        Filling(const Filling &) = delete;
        Filling &operator=(const Filling &) = delete;

    private:
        friend class OrderedCalls;
        OrderedCalls &calls_;
        std::shared_ptr<Place> place_;
        const Filling *outer_;
    };

    // CALL goes into the place that this thread is filling, if any; else to the end of the order.
    void append(Call call);

private:
    void close(Place &place);
    void runReady();

    QObject &runner_;
    std::mutex mutex_;
    std::deque<std::shared_ptr<Place>> order_;
};

} // namespace quillmere
