#pragma once

#include <memory>

// An object of OpenSSL's, freed with its own function when its owner goes.
template<class T, void (*Free)(T *)>
struct OpenSslFree
{
    void operator()(T *p) const { Free(p); }
};
template<class T, void (*Free)(T *)>
using OpenSslOwned = std::unique_ptr<T, OpenSslFree<T, Free>>;
