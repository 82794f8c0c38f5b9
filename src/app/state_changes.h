#pragma once

#include <functional>
#include <utility>

namespace gavelink {

// The change groups of the application state. Each group has one change signal, on the object
// that holds its fields.
enum StateGroup : unsigned {
    kSectionGroup = 1,
    kApprovalsGroup = 2,
    kServiceGroup = 4,
    kPairingGroup = 8,
    kIntegrationsGroup = 16,
    kSettingsGroup = 32,
    kLanguageGroup = 64,  // the chosen language, a part of the settings with a signal of its own
};

// Collects which groups changed and holds their signals until the outermost operation ends, so
// that one refresh emits each signal at most once, however many parts of the state it touched.
class StateChanges {
public:
    explicit StateChanges(std::function<void(unsigned groups)> emitChanged) : emitChanged_(std::move(emitChanged)) {}
    StateChanges(const StateChanges&) = delete;
    StateChanges& operator=(const StateChanges&) = delete;

    class Scope {
    public:
        explicit Scope(StateChanges& changes) : changes_(changes) { ++changes_.depth_; }
        ~Scope() {
            if (--changes_.depth_ == 0) changes_.flush();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        StateChanges& changes_;
    };

    // Stores the value and marks its group, only when it differs from what is shown.
    template <typename T>
    void assign(T& field, T value, StateGroup group) {
        if (field == value) return;
        field = std::move(value);
        dirty_ |= group;
    }
    void mark(StateGroup group) { dirty_ |= group; }

private:
    void flush() {
        const unsigned dirty = dirty_;
        dirty_ = 0;
        if (dirty && emitChanged_) emitChanged_(dirty);
    }

    std::function<void(unsigned)> emitChanged_;
    unsigned dirty_ = 0;
    int depth_ = 0;
};

}  // namespace gavelink
