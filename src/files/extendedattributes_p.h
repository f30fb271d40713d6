#pragma once

#include <sys/types.h>

// Gives the file open at `to` the permission bits and the extended attributes of the file at
// path `from`: every attribute of `from` is set on `to`, every other attribute of `to` (an ACL
// inherited from the folder, say) is removed. The ACL (system.posix_acl_access) goes on after
// the mode, since setting the mode rewrites the ACL's entries and setting the ACL rewrites the
// mode's bits from the ACL. Call it after the content is written: a write clears file
// capabilities (security.capability). False when any of it could not be done, for example
// where the file system refuses an attribute or setting it needs a privilege the process lacks.
bool copyModeAndAttributes(const char* from, int to, mode_t mode);
