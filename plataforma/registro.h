// The program's log: whole lines, each written and flushed at once, so that
// lines from different threads never mix. In app mode standard output and
// standard error are the log file.
//
// Thread-safe.
#pragma once

#include <string_view>

namespace plataforma {

// One line on standard output; the line feed is added here.
void registra(std::string_view linha);

// A block of lines on standard error, kept together.
void registra_erro(std::string_view bloco);

}  // namespace plataforma
