// A portable folder's file as the portable check must refuse it: two Windows SDK
// headers beside standard and POSIX ones that it must let pass.
#pragma once
#include <ShlObj.h>
#include <stdio.h>
#include <unistd.h>
#include <vector>
#  include "wrl/client.h"
