// The kernel calls the module makes: signals and one delay.
//
// A signal buffer starts with its signal number (SIGSELECT); the rest is the
// sender's. receive takes a selection list: a count followed by that many
// signal numbers, count 0 meaning any signal. Signals that do not match stay
// queued in order.
#pragma once

#include "NandTypes.h"

typedef u32 SIGSELECT;
typedef u32 OSBUFSIZE;
typedef u32 PROCESS;
typedef u32 OSTIME;

union SIGNAL;

namespace ose {

SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo);
void send(SIGNAL** sig, PROCESS to);
SIGNAL* receive(const SIGSELECT* selection);
PROCESS sender(SIGNAL** sig);
void free_buf(SIGNAL** sig);
void delay(OSTIME ms);

}  // namespace ose
