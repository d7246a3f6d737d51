#!/usr/bin/python3
# What a screen reader sees of a program, through the desktop's accessibility
# bus (pyatspi), printed as JSON for the tests.
#   atspi.py tree PID           the program's application and everything below it
#   atspi.py up PID ROLE NAME   the chain of parents of the first such object, up to the desktop
#   atspi.py focused PID        the object of the program that has the keyboard focus
#   atspi.py find PID ROLE NAME the object's extents on the screen and its text
#   atspi.py events SECONDS     window activations and focus changes, one JSON line each
#   atspi.py apps               the names of the applications on the bus
import json
import sys

import pyatspi


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid and app.childCount > 0:
                return app
        except Exception:
            pass
    return None


def describe(node):
    return {'role': node.getRoleName(), 'name': node.name}


def states(node):
    return sorted(pyatspi.stateToString(s) for s in node.getState().getStates())


def children(node):
    # A redraw replaces the page's objects while they are read: those that
    # have gone are skipped.
    try:
        return [child for child in node if child is not None]
    except Exception:
        return []


def tree(node, depth=0):
    try:
        result = describe(node)
        result['states'] = states(node)
    except Exception:
        return None
    kids = [tree(child, depth + 1) for child in children(node)] if depth < 60 else []
    result['children'] = [kid for kid in kids if kid is not None]
    return result


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


def matches(node, role, name):
    try:
        return node.getRoleName() == role and node.name == name
    except Exception:
        return False


def is_focused(node):
    try:
        return node.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


def find(pid, role, name):
    app = application(pid)
    if app is None:
        return None
    for node in walk(app):
        if matches(node, role, name):
            return node
    return None


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return None


def main():
    command = sys.argv[1]

    if command == 'events':
        def heard(event):
            try:
                app = event.host_application
                print(json.dumps({'type': event.type, 'detail': event.detail1, **describe(event.source),
                                  'pid': app.get_process_id() if app is not None else None}), flush=True)
            except Exception:
                pass

        pyatspi.Registry.registerEventListener(heard, 'window:activate', 'window:deactivate',
                                               'object:state-changed:focused')
        print(json.dumps({'type': 'listening'}), flush=True)
        from gi.repository import GLib
        GLib.timeout_add(int(float(sys.argv[2]) * 1000), pyatspi.Registry.stop)
        pyatspi.Registry.start()
        return

    if command == 'apps':
        names = []
        for app in pyatspi.Registry.getDesktop(0):
            try:
                names.append(app.name)
            except Exception:
                pass
        print(json.dumps(names))
        return

    pid = int(sys.argv[2])

    if command == 'tree':
        app = application(pid)
        print(json.dumps(tree(app) if app is not None else None))
    elif command == 'up':
        node = find(pid, sys.argv[3], sys.argv[4])
        chain = []
        while node is not None and len(chain) < 100:
            chain.append(describe(node))
            node = node.parent
        print(json.dumps(chain))
    elif command == 'focused':
        app = application(pid)
        found = None
        if app is not None:
            for node in walk(app):
                if is_focused(node):
                    try:
                        found = describe(node)
                    except Exception:
                        pass
        print(json.dumps(found))
    elif command == 'find':
        node = find(pid, sys.argv[3], sys.argv[4])
        if node is None:
            print(json.dumps(None))
        else:
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(json.dumps({**describe(node), 'x': box.x, 'y': box.y, 'width': box.width, 'height': box.height,
                              'text': text_of(node), 'states': states(node)}))


main()
