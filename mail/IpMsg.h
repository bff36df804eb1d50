#pragma once
// IpMsg: the mail message model.
//   Encoders.h    content transfer encodings and the base64 of a credential
//   Headers.h     header items, the known-header table and header-line helpers
//   MimeEntity.h  one MIME entity: content headers, body, parts; boundaries; wire form
//   Message.h     the message: header fields, composing the wire text, attaching files,
//                 reading a message back

#include "mail/Encoders.h"
#include "mail/Headers.h"
#include "mail/Message.h"
#include "mail/MimeEntity.h"
