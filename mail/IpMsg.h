#pragma once
// IpMsg: the mail message model.
//   Encoders.h  content transfer encodings and the base64 of a credential
//   Headers.h   header items, the known-header table and header-line helpers

#include "mail/Encoders.h"
#include "mail/Headers.h"
