// The headless device: a screen of a size chosen by the test, keys scripted by
// the test, bells counted. It shows nothing; tests read the model back.
#include "screen_device.h"

#include <algorithm>
#include <deque>

namespace con {
namespace {

class HeadlessDevice final : public ScreenDevice {
public:
    HeadlessDevice(int width, int height) : width_(width), height_(height) {}

    int width() const override { return width_; }
    int height() const override { return height_; }
    void flush(ScreenModel* model) override {
        if (model) model->clear_damage();
    }

    int read_key(KeyWait how) override {
        for (;;) {
            if (keys_.empty()) {
                ++underflows_;
                return 27;
            }
            const Entry e = keys_.front();
            keys_.pop_front();
            if (e.key >= 0) return e.key;
            if (resize(e) && how.until_resize) return -1;
        }
    }
    bool key_waiting() override {
        // Like a terminal's, a look at the keyboard takes a new size first.
        while (!keys_.empty() && keys_.front().key < 0) {
            resize(keys_.front());
            keys_.pop_front();
        }
        return !keys_.empty();
    }

    // Scripted keys are all there at once: a stop key among them ends the
    // wait before it begins.
    bool wait_ready(int fd, short events, std::string_view stop_keys) override {
        for (auto k = keys_.begin(); k != keys_.end(); ++k) {
            if (k->key == 0) { // an extended key: 0, then its scan code
                if (++k == keys_.end()) break;
                continue;
            }
            if (k->key > 0 && stop_keys.find(static_cast<char>(k->key)) != std::string_view::npos) {
                keys_.erase(k);
                return false;
            }
        }
        return ScreenDevice::wait_ready(fd, events, stop_keys);
    }

    void bell() override { ++bells_; }
    int bell_count() const override { return bells_; }

    // Behaves like a terminal that obeys resize requests, so that tests can
    // follow a switch between 25 and 50 rows.
    void request_size(int width, int height) override {
        width_ = width;
        height_ = height;
    }

    int key_underflows() const override { return underflows_; }

    void push(std::string_view keys) {
        for (char c : keys) keys_.push_back({static_cast<unsigned char>(c)});
    }
    void push_resize(int width, int height) { keys_.push_back({-1, std::max(width, 1), std::max(height, 1)}); }

private:
    // A key byte, or (key -1) a new size.
    struct Entry {
        int key;
        int width = 0, height = 0;
    };

    // True when the size changed.
    bool resize(const Entry& e) {
        if (e.width == width_ && e.height == height_) return false;
        width_ = e.width;
        height_ = e.height;
        follow_size();
        return true;
    }

    int width_, height_;
    std::deque<Entry> keys_;
    int bells_ = 0;
    int underflows_ = 0;
};

} // namespace

std::unique_ptr<ScreenDevice> make_headless_device(int width, int height) {
    return std::make_unique<HeadlessDevice>(width, height);
}

// Returns false when the device is not the headless one.
bool push_headless_keys(ScreenDevice& dev, std::string_view keys) {
    auto* h = dynamic_cast<HeadlessDevice*>(&dev);
    if (!h) return false;
    h->push(keys);
    return true;
}

bool push_headless_resize(ScreenDevice& dev, int width, int height) {
    auto* h = dynamic_cast<HeadlessDevice*>(&dev);
    if (!h) return false;
    h->push_resize(width, height);
    return true;
}

} // namespace con
