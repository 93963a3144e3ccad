// SIGPIPE by one rule for the whole process: ignored, so that a peer or a
// reader that went away is the EPIPE error of the write that found it,
// never the end of the process. Socket sends ask for that themselves
// (MSG_NOSIGNAL); sendfile and plain writes cannot, so they set the rule
// before their first write. The programs the process starts get the
// default disposition back.
//
// Thread-safe.
#pragma once

#include <spawn.h>

namespace plataforma {

// Sets the rule once; later calls do nothing.
void ignora_sigpipe() noexcept;

// Adds to `atributos` the default SIGPIPE for the child, keeping their
// other flags.
void sigpipe_padrao_no_filho(posix_spawnattr_t& atributos) noexcept;

}  // namespace plataforma
