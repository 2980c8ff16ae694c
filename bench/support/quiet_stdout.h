#pragma once
// The windows print their status and log lines on standard output; a benchmark's report goes there
// alone. While a QuietStdout lives, std::cout writes into nothing; its end gives std::cout back its
// own buffer, so that nothing is ever written through a buffer that is gone (also when no benchmark
// runs and the program ends at once).

#include <iostream>
#include <streambuf>

namespace quarlen::bench {

class QuietStdout {
public:
    QuietStdout() : previous_(std::cout.rdbuf(&silence_)) {}
    ~QuietStdout() { std::cout.rdbuf(previous_); }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

    // The buffer std::cout wrote into before, where the results go.
    std::streambuf* original() const { return previous_; }

private:
    // Takes every character and keeps none.
    class NullBuffer : public std::streambuf {
    protected:
        int overflow(int c) override { return traits_type::not_eof(c); }
    };

    NullBuffer silence_;
    std::streambuf* previous_;
};

}  // namespace quarlen::bench
