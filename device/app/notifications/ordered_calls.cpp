#include "ordered_calls.h"

#include <QMetaObject>

namespace quillmere {

struct OrderedCalls::Place {
    std::vector<Call> calls;
    bool closed = false;
};

namespace {

// The Filling innermost on this thread.
thread_local const OrderedCalls::Filling *currentFilling = nullptr;

} // namespace

std::shared_ptr<OrderedCalls::Place> OrderedCalls::takePlace()
{
    const std::lock_guard lock(mutex_);
    return order_.emplace_back(std::make_shared<Place>());
}

OrderedCalls::Filling::Filling(OrderedCalls &calls, std::shared_ptr<Place> place)
    : calls_(calls), place_(std::move(place)), outer_(currentFilling)
{
    currentFilling = this;
}

OrderedCalls::Filling::~Filling()
{
    currentFilling = outer_;
    calls_.close(*place_);
}

void OrderedCalls::append(Call call)
{
    {
        const std::lock_guard lock(mutex_);
        if (currentFilling && &currentFilling->calls_ == this) {
            currentFilling->place_->calls.push_back(std::move(call));
            return;
        }
        order_.push_back(std::make_shared<Place>(Place{{std::move(call)}, true}));
    }
    QMetaObject::invokeMethod(&runner_, [this] { runReady(); }, Qt::QueuedConnection);
}

void OrderedCalls::close(Place &place)
{
    {
        const std::lock_guard lock(mutex_);
        place.closed = true;
    }
    QMetaObject::invokeMethod(&runner_, [this] { runReady(); }, Qt::QueuedConnection);
}

// Runs the closed places at the front of the order; a place still open holds back those after
// it. Only ever on the runner's thread, so the calls of two places never overlap.
void OrderedCalls::runReady()
{
    for (;;) {
        std::shared_ptr<Place> place;
        {
            const std::lock_guard lock(mutex_);
            if (order_.empty() || !order_.front()->closed)
                return;
            place = std::move(order_.front());
            order_.pop_front();
        }
        for (const Call &call : place->calls)
            call();
    }
}

} // namespace quillmere
