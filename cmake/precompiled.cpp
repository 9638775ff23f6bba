// The object that carries the test programs' precompiled headers; it adds no
// code of its own.
