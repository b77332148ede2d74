"""Loading the shared library and declaring its exports from the mirror."""
import ctypes
import ctypes.util
import os
import sys
import threading
import warnings

from . import _mirror
from .errors import InterfaceError

DEFAULT_TIMEOUT = 10  # seconds, connect()'s default

_LIBRARY_NAMES = {"win32": "verez.dll", "darwin": "libverez.dylib"}


def _candidates(path):
    if path:
        return [os.fspath(path)]
    env = os.environ.get("VEREZ_LIBRARY")
    if env:
        return [env]
    out = []
    found = ctypes.util.find_library("verez")
    if found:
        out.append(found)
    name = _LIBRARY_NAMES.get(sys.platform, "libverez.so")
    out.append(name)
    # The library built beside these sources (python/verez -> build/).
    here = os.path.dirname(os.path.abspath(__file__))
    out.append(os.path.join(os.path.dirname(os.path.dirname(here)), "build", name))
    return out


class Library:
    """The loaded library: every export of the header as an attribute, with
    its argument and result types set from the mirror."""

    def __init__(self, path):
        stdcall = os.name == "nt" and ctypes.sizeof(ctypes.c_void_p) == 4
        loader = ctypes.WinDLL if stdcall else ctypes.CDLL
        self.path = path
        self.dll = loader(path)
        for name, result, params in _mirror.FUNCTIONS:
            try:
                function = getattr(self.dll, name)
            except AttributeError:
                # Another library, or one of another version: it cannot
                # serve this binding, as a file that does not load cannot.
                raise OSError("not the VEREZ library this binding is for: it has no %s"
                              % name) from None
            function.restype = result
            function.argtypes = [kind for _, kind in params]
            setattr(self, name, function)
        self.timeout = None
        self._init_lock = threading.Lock()

    def init_system(self, timeout):
        """Fixes the answer timeout (seconds) once for the process; None
        keeps the one fixed already, and fixes DEFAULT_TIMEOUT when none is:
        the library left uninitialised would time out every answer at the
        end of its clock's second."""
        with self._init_lock:
            if self.timeout is None:
                if timeout is None:
                    timeout = DEFAULT_TIMEOUT
                if self.VQAPI_InitSystem(timeout) != 1:
                    raise InterfaceError(
                        "the library could not load its companion library DU20RAVA.DLL "
                        "(put it beside the library or on the loader's search path, "
                        "LD_LIBRARY_PATH)")
                self.timeout = timeout
            elif timeout is not None and self.timeout != timeout:
                # Attributed to the line that called connect(), two frames up.
                warnings.warn("the answer timeout is fixed once per process; it stays %d s"
                              % self.timeout, RuntimeWarning, stacklevel=3)


_loaded = {}
_loaded_lock = threading.Lock()


def load_library(path=None):
    """The library at ``path``; without a path the one named by the
    environment variable VEREZ_LIBRARY, else the installed library, else
    the one built beside these sources.  Each file is loaded once."""
    errors = []
    with _loaded_lock:
        for candidate in _candidates(path):
            if candidate in _loaded:
                return _loaded[candidate]
            try:
                library = Library(candidate)
            except OSError as e:
                errors.append("%s: %s" % (candidate, e))
                continue
            # The same file named another way (a link, a resolved or relative
            # path) is the copy the loader already has, whose answer timeout
            # is fixed: it is served by the Library that knows it.
            library = next((other for other in _loaded.values()
                            if other.dll._handle == library.dll._handle), library)
            _loaded[candidate] = library
            return library
    raise InterfaceError("libverez cannot be loaded: " + "; ".join(errors))
