// The URL library is header-only with its sources compiled once, here.
#include <boost/url/src.hpp>
