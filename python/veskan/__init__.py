"""Spatial correlation matrices of EEG scalp-potential maps.

A map is one frame of an EEG data set: one value per channel at one moment.
The correlation of two maps is their mean product over the used channels
after each has been divided by its root mean square over them (no mean is
removed unless ``average_reference`` is set, which makes it the spatial
Pearson correlation).  This package computes the matrix of the correlations
of every map of one series with every map of another on the same exact
kernel as the ``veskan`` program, so that its numbers are the same bits as
``veskan --batch --values``, and it reads the same files the program reads.

Functions
---------
correlation
    The correlation matrix of two series of maps.
colours
    The screen's colour indices (1..14) of correlations.
figure
    The batch mode's figure (PNG, SVG or PDF) of a matrix.
read_recording
    The frames of a recording or frame file, in microvolts.
read_montage
    The channels of a montage file: their labels and which take part.
make_montage
    The montage file text made from an electrode layout.
gfp, gfp_peaks, diss
    The global field power of maps, its peaks, and the dissimilarity of maps.

The submodule :mod:`veskan.microstates` clusters maps into microstate
classes, fits them back onto recordings and computes their statistics.

The submodule :mod:`veskan.dask` builds the same matrix lazily as a
``dask.array`` for matrices and group studies larger than one machine.

Examples
--------
>>> import numpy as np, veskan
>>> a = np.random.default_rng(0).standard_normal((100, 19), dtype=np.float32)
>>> c = veskan.correlation(a, a)
>>> c.shape, c.dtype
((100, 100), dtype('float32'))
>>> bool(np.allclose(np.diag(c), 1))
True
"""

import os as _os
from dataclasses import dataclass as _dataclass, field as _field

import numpy as _np

from . import _veskan

__all__ = ["correlation", "colours", "figure", "read_recording", "read_events", "read_montage", "make_montage", "Montage",
           "Recording", "Events", "gfp", "gfp_peaks", "diss"]


def _maps(x, name):
    """x as a float32 C-order array of two dimensions, copied only if it is not one already."""
    array = _np.asarray(x)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    if array.ndim != 2:
        raise ValueError(f"{name} must have two dimensions (maps x channels), not {array.ndim}")
    # float64 and the integers are rounded to the nearest float32, as the
    # program rounds the numbers it reads from text.
    with _np.errstate(over="ignore"):  # a value beyond the floats is named below
        converted = _np.ascontiguousarray(array, dtype=_np.float32)
    return _finite(converted, name, maps=True)


def _finite(array, name, maps=False):
    """array, when every value is a finite float32: as the program's readers, no NaN, infinity or value beyond the floats."""
    # A double sum of floats cannot overflow: only a NaN or an infinity makes it so.
    with _np.errstate(invalid="ignore"):  # infinities of both signs sum to NaN: named below, not warned of
        total = array.sum(dtype=_np.float64)
    if _np.isfinite(total):
        return array
    at = [int(i) for i in _np.argwhere(~_np.isfinite(array))[0]]
    where = f"value of map {at[0]} (from 0), channel {at[1]}" if maps else f"value at {tuple(at)}"
    raise ValueError(f"{name}: the {where} is not a finite 32-bit float")


def _polarity(polarity):
    """True or False, or the command line's Y and N: the first letter, in either case, as the form reads it."""
    if isinstance(polarity, (bool, _np.bool_)) or (isinstance(polarity, (int, _np.integer)) and polarity in (0, 1)):
        return bool(polarity)
    if isinstance(polarity, str):
        if polarity[:1] in ("Y", "y"):
            return True
        if polarity[:1] in ("N", "n"):
            return False
        raise ValueError("ERROR: Polarity must be Y or N...")
    raise TypeError("polarity must be True, False, 'y' or 'n'")


def _used_mask(used, channels):
    if used is None:
        return _np.ones(channels, dtype=bool)
    if isinstance(used, Montage):
        used = used.used
    mask = _np.asarray(used)
    if mask.dtype != bool:
        raise TypeError(f"used must be a boolean mask of the channels, not {mask.dtype}")
    if mask.ndim != 1 or mask.shape[0] != channels:
        raise ValueError(f"used has shape {mask.shape} for maps of {channels} channels")
    return _np.ascontiguousarray(mask)


def _threads(threads):
    if threads is None:
        return 0
    if isinstance(threads, bool) or not isinstance(threads, (int, _np.integer)):
        raise TypeError("threads must be a whole number")
    if threads < 1:
        raise ValueError("threads must be at least 1")
    return int(min(threads, 1 << 16))


def correlation(a, b, *, used=None, polarity=True, average_reference=False, threads=None, pin_threads=False,
                out=None):
    """The correlation of every map of `a` with every map of `b`.

    Parameters
    ----------
    a, b : array_like, shape (maps, channels)
        Two series of maps, one row a frame, the same channels in both.  Any
        real numbers: float32 arrays in C order are used as they are (no
        copy); others (float64, integers, Fortran order, strided views, lists)
        are rounded to float32 first, as the program rounds the numbers it
        reads from text.
    used : array_like of bool, shape (channels,), optional
        The channels that take part (``Montage.used`` of a montage file); a
        :class:`Montage` may be passed too.  Default: all.
    polarity : bool or str, default True
        False: the magnitude of each correlation, so that a map and its
        negative count as equal.  ``'y'`` and ``'n'`` (any case, the first
        letter as the command line reads it) mean True and False.
    average_reference : bool, default False
        Subtract from each map the mean of its used channels before it is
        scaled, making the correlation the spatial Pearson correlation
        (``--average-reference``).
    threads : int, optional
        Threads for the kernel; default one for each core the process may use.
    pin_threads : bool, default False
        Hold each kernel thread to a core of its own while it computes
        (``--pin-threads``), for systems that pack threads onto few cores;
        the same bits either way.  Runs unpinned where the process may use
        fewer cores than threads.
    out : numpy.ndarray of float32, shape (len(a), len(b)), optional
        Where to put the result: a writable float32 array in C order that
        shares no memory with `a` or `b`, returned filled.  For repeated
        large matrices this saves the system handing out (and clearing)
        fresh memory for every result.

    Returns
    -------
    numpy.ndarray of float32, shape (len(a), len(b))
        A new array, or `out` when given.
        ``out[i, j]`` the correlation of map ``i`` of `a` with map ``j`` of
        `b`.  With `a` from file 1 and `b` from file 2 these are the same bits
        as ``veskan --batch --values``, whose matrix is the transpose (one row
        a frame of file 2).

    Raises
    ------
    TypeError
        Arrays of anything but real numbers; a `used` that is not boolean; an
        `out` that is not a float32 numpy array.
    ValueError
        Arrays of other than two dimensions, different channel counts, no
        channel, a `used` of the wrong length; an `out` of the wrong shape,
        read-only, not in C order or sharing memory with `a` or `b`; a value
        that is no finite float32 (NaN, infinity, beyond the float range: "a:
        the value of map 5 (from 0), channel 3 is not a finite 32-bit
        float"); a polarity string that is neither Y nor N.
    KeyboardInterrupt
        Ctrl-C (SIGINT) while the kernel runs: it stops within a few
        hundredths of a second; the rows of `out` not reached are left as
        they were.

    Notes
    -----
    Each map is divided by its root mean square over the used channels (a
    float32 sum of squares in channel order, its root in double); the
    correlation is the float32 sum of the products of the used channels in
    channel order, divided by their number in double and rounded to float32.
    The kernel runs without the interpreter lock.  A map that is all zeros
    correlates 0 with every map.

    Examples
    --------
    >>> import numpy as np, veskan
    >>> a = np.array([[1, 2, 3], [3, 2, 1]], dtype=np.float32)
    >>> veskan.correlation(a, -a, polarity=False)[0, 0]
    1.0
    """
    a = _maps(a, "a")
    b = _maps(b, "b")
    if a.shape[1] != b.shape[1]:
        raise ValueError(f"a has {a.shape[1]} channels, b {b.shape[1]}: the maps of both must have the same channels")
    if out is not None:
        if not isinstance(out, _np.ndarray):
            raise TypeError("out must be a numpy array")
        if _np.may_share_memory(out, a) or _np.may_share_memory(out, b):
            raise ValueError("out must not share memory with a or b")
    return _veskan.correlation(a, b, _used_mask(used, a.shape[1]), _polarity(polarity), bool(average_reference),
                               _threads(threads), bool(pin_threads), out)


def _enhancement(enhancement):
    try:
        value = float(enhancement)
    except (TypeError, ValueError):
        raise TypeError("enhancement must be a number") from None
    _veskan.check_enhancement(value)
    return value


def colours(c, *, enhancement=1.0, polarity=True):
    """The matrix screen's colour index of each correlation.

    Parameters
    ----------
    c : array_like of real numbers, any shape
        Plain correlations, as :func:`correlation` gives them.
    enhancement : float, default 1.0
        The exponent applied to each magnitude before its colour is chosen
        (the sign stays); above 1 pulls values towards 0.  Must be positive.
    polarity : bool, default True
        Whether `c` were computed with polarity on: then -1..1 spread over
        the colours 14..1, otherwise 0..1.

    Returns
    -------
    numpy.ndarray of uint8, the shape of `c`
        Colour indices 1 (highest correlations) to 14, exactly those the
        screen draws; index them into a palette for a picture.

    Raises
    ------
    TypeError
        `c` holds no real numbers.
    ValueError
        An enhancement that is not positive or beyond the float range, a
        value of `c` that is no finite float32, a polarity string that is
        neither Y nor N.

    Examples
    --------
    >>> import veskan
    >>> veskan.colours([1.0, 0.0, -1.0]).tolist()
    [1, 7, 14]
    """
    e = _enhancement(enhancement)
    array = _np.asarray(c)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"c must hold real numbers, not {array.dtype}")
    with _np.errstate(over="ignore"):
        converted = _np.ascontiguousarray(array, dtype=_np.float32)
    return _veskan.colours(_finite(converted, "c"), e, _polarity(polarity))


def _pair(value, name):
    if isinstance(value, (tuple, list)):
        if len(value) != 2:
            raise ValueError(f"{name} takes one value or two (a, b)")
        return value[0], value[1]
    return value, value


def figure(c, path, *, palette=1, enhancement=1.0, polarity=True, average_reference=False, names=("a", "b"),
           rates=None, first_frames=0):
    """Write the batch mode's figure of a correlation matrix already computed.

    The same drawing as ``veskan --batch --figure``: the matrix one cell a
    frame pair (blocks of pairs beyond 2000 a side), the colour bar labelled
    in correlations, the axes in frames or, with sampling rates, in
    milliseconds.

    Parameters
    ----------
    c : array_like, shape (maps of a, maps of b)
        The matrix as :func:`correlation` returns it; `a` runs along the
        horizontal axis and `b` up the vertical one, as file 1 and file 2 do
        in the program's figure.
    path : str or os.PathLike
        Ends in .png, .svg or .pdf (any case), which chooses the format.  The
        file appears only once it is complete.
    palette : int, default 1
        The program's palette 1..6.
    enhancement : float, default 1.0
        As for :func:`colours`; named in the title.
    polarity : bool, default True
        Whether `c` were computed with polarity on; named in the title.
    average_reference : bool, default False
        Named in the title when the maps had it.
    names : (str, str), default ("a", "b")
        The axis titles, usually the two files' names.
    rates : float or (float, float), optional
        Sampling rates in Hz: the axes are then in milliseconds.
    first_frames : int or (int, int), default 0
        The frame of each file that is row or column 0 (:attr:`Recording.first_frame`):
        the axes run from there, in milliseconds or frames, and an axis title
        names a start after the file's first frame.

    Raises
    ------
    ValueError
        A name that ends in none of the three, a matrix that is not of two
        dimensions or is empty, a palette outside 1..6, an enhancement that
        is not positive.
    OSError
        The file cannot be written.
    """
    e = _enhancement(enhancement)
    matrix = _np.asarray(c)
    if matrix.dtype.kind not in "iuf":
        raise TypeError(f"c must hold real numbers, not {matrix.dtype}")
    if matrix.ndim != 2:
        raise ValueError(f"c must have two dimensions, not {matrix.ndim}")
    if isinstance(palette, bool) or not isinstance(palette, (int, _np.integer)):
        raise TypeError("palette must be a whole number")
    _veskan.check_palette(int(palette))
    name1, name2 = _pair(names, "names")
    rate1, rate2 = _pair(0.0 if rates is None else rates, "rates")
    start1, start2 = _pair(first_frames, "first_frames")
    rate1, rate2 = float(rate1), float(rate2)
    with _np.errstate(over="ignore"):
        converted = _np.ascontiguousarray(matrix, dtype=_np.float32)
    _veskan.figure(_finite(converted, "c"), _os.fspath(path), int(palette), e,
                   _polarity(polarity), bool(average_reference), str(name1), str(name2), rate1, rate2, int(start1),
                   int(start2))


@_dataclass(frozen=True, eq=False)
class Montage:
    """The channels of a montage, as :func:`read_montage` reads them.

    Attributes
    ----------
    labels : list of str
        The channels' labels in channel order; empty when the file has none.
    used : numpy.ndarray of bool, shape (channels,)
        The channels that take part; pass it as ``used=`` to
        :func:`correlation`.
    channel_count : int
        The values a frame has.
    grid : (int, int)
        The map grid's columns and rows.
    nodes : list of int
        Each channel's grid node, negative for a channel left out.
    """

    labels: list
    used: _np.ndarray
    channel_count: int
    grid: tuple = (0, 0)
    nodes: list = _field(default_factory=list)

    def __repr__(self):
        return (f"Montage({self.channel_count} channels, {int(self.used.sum())} used, "
                f"labels={self.labels[:4]}{'...' if len(self.labels) > 4 else ''})")


@_dataclass(frozen=True, eq=False)
class Recording:
    """Frames read by :func:`read_recording`.

    Attributes
    ----------
    data : numpy.ndarray of float32, shape (frames, channels)
        The values in microvolts (frame files: as written), before any
        scaling: the maps :func:`correlation` takes.
    labels : list of str
        The channels' labels; empty for a frame file read without labels.
    rate : float
        The sampling rate in Hz: a recording's, or for a frame file the
        `rate` given to :func:`read_recording` (0 without one).
    first_frame : int
        The frame of the file that is row 0 of `data`; for an average of
        epochs the window's first frame from the event (negative before it).
    times : numpy.ndarray of float64 or None
        For an average of epochs, each row's time in seconds from the event
        (MNE's ``evoked.times``); else None.
    epochs : dict or None
        For an average of epochs, ``events`` (of the conditions asked for),
        ``kept``, ``rejected`` (peak-to-peak beyond `reject`) and ``off_end``
        (running off the recording); else None.
    """

    data: _np.ndarray
    labels: list
    rate: float
    first_frame: int = 0
    times: _np.ndarray = None
    epochs: dict = None

    def __repr__(self):
        return (f"Recording({self.data.shape[0]} frames x {self.data.shape[1]} channels, rate={self.rate:g} Hz, "
                f"first_frame={self.first_frame})")


def read_montage(path):
    """Read a montage file: the channels' labels and which take part.

    Parameters
    ----------
    path : str or os.PathLike

    Returns
    -------
    Montage

    Raises
    ------
    OSError
        The file cannot be opened.
    ValueError
        It is no montage file the program can use (the cause and its line).

    Examples
    --------
    >>> import veskan
    >>> m = veskan.read_montage("examples/1020.loc")  # doctest: +SKIP
    >>> veskan.correlation(a, b, used=m.used)  # doctest: +SKIP
    """
    d = _veskan.read_montage(_os.fspath(path))
    return Montage(labels=list(d["labels"]), used=d["used"], channel_count=d["channel_count"], grid=tuple(d["grid"]),
                   nodes=list(d["nodes"]))


def _channels_montage(channels):
    if channels is None:
        return None
    if isinstance(channels, Montage):
        return {"channel_count": channels.channel_count, "labels": list(channels.labels), "used": channels.used}
    if isinstance(channels, (str, bytes)):
        raise TypeError("channels takes a count, a list of labels or a Montage; for a montage file use "
                        "read_montage(path)")
    if isinstance(channels, bool):
        raise TypeError("channels takes a count, a list of labels or a Montage")
    if isinstance(channels, (int, _np.integer)):
        if not 1 <= channels <= 32767:  # the reader's own bound, named before the count meets the binding's C type
            raise ValueError("the channels must number from 1 to 32767")
        return {"channel_count": int(channels), "labels": []}
    labels = [str(label) for label in channels]
    return {"channel_count": len(labels), "labels": labels}


def _hertz(value, name):
    """A frequency keyword as the command line takes one: a finite number above 0, or None for none."""
    if value is None:
        return 0.0
    if isinstance(value, bool) or not isinstance(value, (int, float, _np.integer, _np.floating)):
        raise TypeError(f"{name} must be a frequency in Hz")
    hz = float(value)
    if not (hz > 0 and _np.isfinite(hz)):
        raise ValueError(f"{name} needs a frequency in Hz above 0, not {value!r}")
    return hz


def _epoch_words(epochs, baseline, reject):
    """The command line's --epochs and --baseline words of the keywords."""
    if epochs is None:
        if baseline is not None or reject is not None:
            raise ValueError("baseline and reject go with epochs")
        return "", "", 0.0
    if isinstance(epochs, str):
        window = epochs
    else:
        if len(epochs) != 3:
            raise ValueError(f"epochs takes (codes, tmin, tmax) or a string such as '1,2:-100ms:500ms', not {epochs!r}")
        codes, tmin, tmax = epochs
        if isinstance(codes, (str, int, _np.integer)):
            codes = [codes]
        window = "%s:%r:%r" % (",".join(str(c) for c in codes), float(tmin), float(tmax))
    if baseline is None:
        words = ""
    elif isinstance(baseline, str):
        words = baseline
    else:
        if len(baseline) != 2:
            raise ValueError(f"baseline takes (tmin, tmax) or a string such as '-0.2:0', not {baseline!r}")
        low, high = baseline
        words = "%s:%s" % ("" if low is None else repr(float(low)), "" if high is None else repr(float(high)))
    if reject is not None and (isinstance(reject, bool) or not isinstance(reject, (int, float, _np.integer,
                                                                                    _np.floating))):
        raise TypeError("reject must be a number of microvolts")
    return window, words, 0.0 if reject is None else float(reject)


def read_recording(path, *, start=0, frames=None, channels=None, high_pass=None, low_pass=None, rate=None,
                   demean=False, epochs=None, baseline=None, reject=None, exclude=None):
    """Read the frames of a recording or a frame file, as the program reads them.

    Whatever the program takes as a data file: EDF, EDF+, BDF, BDF+, GDF,
    BrainVision and Neuroscan CNT recordings (recognised by their first bytes), and frame
    files, text or ``.npy`` (frames x channels, float32 or float64).  With a
    filter or `demean` the values are those the program's maps are made of
    with ``--high-pass``, ``--low-pass``, ``--rate`` and ``--demean``, the
    same bits.

    Parameters
    ----------
    path : str or os.PathLike
    start : int or str, default 0
        The first frame: a frame number from 0, or for a recording (or a
        frame file with `rate`) a time such as ``"2.5s"`` or ``"800ms"`` (as
        ``--start1``).
    frames : int, optional
        At most this many frames; default every complete frame.
    channels : None, int, list of str or Montage, optional
        None: every data channel of a recording, in file order (a frame file
        needs one of the others).  A count: that many values a frame; a
        recording must then have exactly that many data channels.  Labels:
        those channels of a recording, matched without regard to case.  A
        :class:`Montage`: its channels, as a run with that montage reads them
        (channels it leaves out and the recording lacks are zero).
    high_pass, low_pass : float, optional
        Edges in Hz of a zero-phase Butterworth filter of order 4 run over
        each used channel (``--high-pass``, ``--low-pass``): high-pass,
        low-pass, or with both a band-pass.  The whole file is filtered, from
        its first frame to its last, before `start` and `frames` are taken,
        so a file that breaks off anywhere is an error.  The values are
        ``scipy.signal.sosfiltfilt(scipy.signal.butter(4, ..., output='sos',
        fs=rate), x)`` in double precision rounded to float32.
    rate : float, optional
        The sampling rate in Hz of a frame file, which carries none
        (``--rate``): for the filter and for a `start` given as a time.  A
        recording's own rate is used whatever this says.
    demean : bool, default False
        Each channel less its mean over the frames read, after the filter
        (``--demean``).
    epochs : str or (codes, tmin, tmax), optional
        The average of the recording's epochs (its ERP) instead of its
        frames, as ``--epochs``: ``"1,2:-100ms:500ms"``, or codes (an int, a
        description, or a list of them) with the window's ends in seconds.
        The same numbers as ``mne.Epochs(raw, events, event_id, tmin, tmax,
        baseline, reject, preload=True).average()`` to float32 rounding, the
        events being those of :func:`read_events`.  `start` must then be 0.
    baseline : str or (tmin, tmax), optional
        As ``--baseline``: ``"none"``, ``"-0.2:0"``, or seconds with None for
        the window's end; default from the window's start to 0 when it starts
        before the event.
    reject : float, optional
        As ``--reject``: epochs whose peak-to-peak on any channel read is
        above this many microvolts are left out.
    exclude : list of str, optional
        Channels (by label) left out of `data` and `labels`, as ``--exclude``
        leaves them out of a run; each must be there.

    Returns
    -------
    Recording
        ``data`` (frames x channels, float32, microvolts), ``labels``,
        ``rate`` (Hz; for a frame file `rate`, 0 without it) and
        ``first_frame``; with `epochs` also ``times`` and ``epochs``.

    Raises
    ------
    OSError
        The file cannot be opened, or cannot be read (a damaged recording, a
        frame file that ends inside a frame or holds a word that is not a
        number, a file too short for the filter, a start beyond the end),
        with the cause.
    ValueError
        Channels the recording does not have, a frame file without
        channels; a filter on a frame file without
        `rate`, an edge outside 0 to half the rate, a high-pass edge not
        below the low-pass edge, a frequency that is not above 0.
    TypeError
        A frequency that is not a number.
    KeyboardInterrupt
        Ctrl-C (SIGINT) while the file is read or filtered: the reading stops
        within a fraction of a second and nothing is kept.
    """
    high_pass_hz = _hertz(high_pass, "high_pass")
    low_pass_hz = _hertz(low_pass, "low_pass")
    rate_hz = _hertz(rate, "rate")
    if frames is None:
        count = -1
    elif isinstance(frames, bool) or not isinstance(frames, (int, _np.integer)):
        raise TypeError("frames must be a whole number")
    elif frames < 1:
        raise ValueError("frames must be at least 1")
    else:
        count = min(int(frames), 2**63 - 1)  # more frames than any file holds all mean every one
    if isinstance(start, bool) or not isinstance(start, (int, _np.integer, str)):
        raise TypeError("start takes a frame number or a time such as '2.5s'")
    if not isinstance(start, str) and start < 0:
        raise ValueError("start must not be negative")
    window, baseline_words, reject_uv = _epoch_words(epochs, baseline, reject)
    if window and (isinstance(start, str) or start != 0):
        raise ValueError("start does not go with epochs: the average starts at the window")
    d = _veskan.read_frames(_os.fspath(path), str(start), count, _channels_montage(channels), high_pass_hz,
                            low_pass_hz, rate_hz, bool(demean), window, baseline_words, reject_uv)
    data, labels = d["data"], list(d["labels"])
    if exclude is not None:
        if isinstance(exclude, str):
            exclude = [exclude]
        lower = [label.lower() for label in labels]
        missing = [e for e in exclude if str(e).lower() not in lower]
        if missing:
            raise ValueError(f"{_os.fspath(path)} has no channel {', '.join(map(str, missing))} "
                             f"(its channels: {', '.join(labels)})")
        keep = [k for k, label in enumerate(lower) if label not in {str(e).lower() for e in exclude}]
        data, labels = _np.ascontiguousarray(data[:, keep]), [labels[k] for k in keep]
    times = None
    if "epochs" in d:
        times = (d["first_frame"] + _np.arange(data.shape[0])) / d["rate"]
    return Recording(data=data, labels=labels, rate=d["rate"], first_frame=d["first_frame"], times=times,
                     epochs=d.get("epochs"))


@_dataclass
class Events:
    """The markers of a recording, as :func:`read_events` gives them.

    Attributes
    ----------
    events : numpy.ndarray of int64, shape (n, 3)
        Onset frame, 0 and code, in time order: the layout of MNE's events
        arrays, for ``mne.Epochs``.
    onset, duration : numpy.ndarray of float64
        In seconds from the first frame; a duration of 0 for a moment.
    description : list of str
        The recording's words for each event; empty where it gives none.
    rate : float
        The sampling rate in Hz.
    """

    events: _np.ndarray
    onset: _np.ndarray
    duration: _np.ndarray
    description: list
    rate: float


def read_events(path):
    """Read the events of a recording, with the codes MNE-Python gives them.

    BrainVision markers and EDF+/BDF+ annotations have the codes of
    ``mne.events_from_annotations(raw)`` ("Stimulus/S  1" is 1,
    "Response/R255" 1255; annotations numbered by their sorted
    descriptions; those beginning with "bad" or "edge" left out); a BDF
    file's Status channel gives those of ``mne.find_events(raw,
    stim_channel='Status', shortest_event=1)`` (its low 16 bits); a GDF
    file's event table its own codes; a Neuroscan CNT file's event table
    those of ``mne.io.read_raw_cnt`` with ``mne.events_from_annotations``.

    Parameters
    ----------
    path : str or os.PathLike
        An EDF, EDF+, BDF, BDF+, GDF, BrainVision (``.vhdr``) or Neuroscan
        CNT recording.

    Returns
    -------
    Events
        ``events`` (n x 3: onset frame, 0, code, in time order), ``onset``
        and ``duration`` in seconds, ``description`` (a list of str, empty
        where the recording gives none) and ``rate`` in Hz.

    Raises
    ------
    OSError
        The recording cannot be opened or read, with the cause.
    ValueError
        The file is no recording.
    """
    d = _veskan.read_events(_os.fspath(path))
    return Events(events=d["events"], onset=d["onset"], duration=d["duration"],
                  description=list(d["description"]), rate=d["rate"])


def make_montage(layout_or_file, channels=None, *, grid=0, reference=None):
    """The montage file text the command line's ``--make-montage`` writes.

    Parameters
    ----------
    layout_or_file : str or os.PathLike
        A built-in layout's name (``veskan.LAYOUTS``) or an electrode
        position file.
    channels : None, str, list of str or os.PathLike, optional
        The channels in frame order: labels (a list, or comma-separated), or
        a recording whose data channels name them.  Default: the layout's
        electrodes.
    grid : int, default 0
        The map grid's side; 0 the smallest that works.
    reference : str, optional
        The reference electrode's label.

    Returns
    -------
    str
        The montage file; write it to a file and pass that to the program or
        to :func:`read_montage`.

    Raises
    ------
    ValueError
        No montage can be made (an unknown layout, a channel it lacks...),
        with the program's messages.

    Warns
    -----
    UserWarning
        The messages of a montage made with channels left out.
    """
    if channels is not None and not isinstance(channels, (str, _os.PathLike)):
        channels = ",".join(str(label) for label in channels)
    elif channels is not None:
        channels = _os.fspath(channels)
    if isinstance(grid, bool) or not isinstance(grid, (int, _np.integer)) or grid < 0:
        raise ValueError("grid must be a whole number, 0 or more")
    text, messages = _veskan.make_montage(_os.fspath(layout_or_file), channels, int(grid), reference)
    messages = messages.rstrip("\n")
    if text is None:
        raise ValueError(messages or "no montage can be made")
    if messages:
        import warnings
        warnings.warn(messages, stacklevel=2)
    return text


LAYOUTS = tuple(name.strip() for name in _veskan.builtin_layouts().split(","))
"""The names of the built-in electrode layouts :func:`make_montage` takes."""


def gfp(X):
    """The global field power of each map: the population standard deviation of its values.

    Parameters
    ----------
    X : array_like of shape (maps, channels)
        The maps, prepared as wanted (average-referenced for the usual GFP).

    Returns
    -------
    numpy.ndarray of float64, one value a map.

    Examples
    --------
    >>> import numpy as np, veskan
    >>> veskan.gfp(np.array([[1.0, -1.0], [2.0, 2.0]]))
    array([1., 0.])
    """
    from .microstates import _maps as _ms_maps
    return _veskan.ms_gfp(_ms_maps(X))


def gfp_peaks(X, *, min_peak_distance=1):
    """The maps whose GFP is a peak, as ``scipy.signal.find_peaks(gfp, distance=min_peak_distance)`` finds them.

    Parameters
    ----------
    X : array_like of shape (maps, channels)
    min_peak_distance : int, optional
        Peaks closer than this many frames to a higher one are dropped (default 1: none).

    Returns
    -------
    numpy.ndarray of int64: the peaks' row indices, ascending.
    """
    if isinstance(min_peak_distance, bool) or not isinstance(min_peak_distance, (int, _np.integer)) or \
            min_peak_distance < 1:
        raise ValueError(f"min_peak_distance must be an integer of at least 1, not {min_peak_distance!r}")
    # A distance beyond any two frames keeps the highest peak alone, as any larger one would.
    return _veskan.ms_peaks(gfp(X), min(int(min_peak_distance), 2**31 - 1))


def diss(a, b):
    """The dissimilarity sqrt(2 - 2 r) of each map of a with the same map of b.

    Parameters
    ----------
    a, b : array_like of shape (maps, channels)
        r is the Pearson correlation of the two maps: DISS is the root mean
        square difference of the maps each average-referenced and scaled to
        a GFP of 1.  NaN where either map has a GFP of zero.

    Returns
    -------
    numpy.ndarray of float64, one value a pair.
    """
    from .microstates import _maps as _ms_maps
    return _veskan.ms_diss(_ms_maps(a, "a"), _ms_maps(b, "b"))


from . import microstates  # noqa: E402
