// Test helper: puts an environment variable back as it was when the test began.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        const char* value = std::getenv(name);
        wasSet_ = value != nullptr;
        if (wasSet_) value_ = value;
    }
    ~SavedVariable() {
        if (wasSet_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    const char* name_;
    bool wasSet_;
    std::string value_;
};
