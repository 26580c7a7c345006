// Removing a scratch tree through folder handles, for trees deeper than any path the system
// takes in one call.
#pragma once

// Removes the entry name below the folder dirFd with everything under it.
void removeTreeAt(int dirFd, const char *name);
