// The channel type is config/channel.h's; this name stays for the hook's includes.
#pragma once

#include "config/channel.h"
