// What the code under test writes to standard error while a capture lives: file descriptor 2 goes to
// a temporary file and comes back when the capture ends.
#pragma once

#include <unistd.h>

#include <QString>

#include <cstdio>
#include <string>

namespace zot::test {

class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        if (file_ != nullptr)
            dup2(fileno(file_), 2);
    }
    ~StandardErrorCapture()
    {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
        if (file_ != nullptr)
            std::fclose(file_);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Everything written so far.
    QString text()
    {
        std::fflush(stderr);
        if (file_ == nullptr)
            return QString();
        std::string bytes;
        std::rewind(file_);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            bytes.append(buffer, n);
        std::fseek(file_, 0, SEEK_END);
        return QString::fromLocal8Bit(bytes.c_str());
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

}  // namespace zot::test
