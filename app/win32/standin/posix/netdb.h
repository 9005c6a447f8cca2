#pragma once
// Lets the portable socket-error table build against Winsock until messaging/ has its Winsock
// side: the resolver codes come from ws2tcpip.h, and the errno values that Windows lacks get
// numbers no Windows call ever sets, so their cases are simply never taken.
#include <ws2tcpip.h>

#ifndef EAI_SYSTEM
#define EAI_SYSTEM (-11)
#endif
#ifndef ESOCKTNOSUPPORT
#define ESOCKTNOSUPPORT 1001
#endif
#ifndef EPFNOSUPPORT
#define EPFNOSUPPORT 1002
#endif
#ifndef ESHUTDOWN
#define ESHUTDOWN 1003
#endif
#ifndef ETOOMANYREFS
#define ETOOMANYREFS 1004
#endif
#ifndef EHOSTDOWN
#define EHOSTDOWN 1005
#endif
