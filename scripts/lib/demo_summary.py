#!/usr/bin/env python3
"""What the device would show after each run of scripts/demo, from a program's --result.

    demo_summary.py service RESULT
        one line for the service program's run: the banner's title, body and attachment,
        and how the extension ran.
    demo_summary.py content RESULT NAME...
        for each notification the content program was given (NAME is its file in
        examples/, in the order given), the expanded view's title, picture and body.
"""
import json
import sys


def summarise_service_result(path):
    r = json.load(open(path))
    d = r["displayed"]
    parts = [f'title "{d["title"]}"', f'body "{d["body"]}"']
    if d["attachments"]:
        a = d["attachments"][0]
        parts.append(f'attachment {a["type"]} ({a["url"].rsplit("/", 1)[-1]})')
    else:
        parts.append("no attachment")
    how = "extension ran" if r["extensionRan"] else "extension did not run"
    if r["expired"]:
        how += ", time limit expired"
    print(f'=> device shows: {", ".join(parts)}  [{how}, {len(r["handBacks"])} hand-back(s)]')


def summarise_content_result(path, names):
    states = json.load(open(path))["states"]
    for name, state in zip(names, states):
        how = "handed to the extension" if state["shown"] else "not the bundle's category: not handed over"
        print(f"--- examples/{name} ({how})")
        title = state["titleLabel"]
        if title is not None:
            font = title["font"]
            print(f'    title:   "{title["text"]}" in {font["name"]} {font["size"]:g} pt')
        image = state["backgroundImage"]
        if image is not None:
            print(f'    picture: {image["image"] or "(none)"}')
        body = state["contentLabel"]
        if body is not None:
            text = body["attributedText"]
            if text is None:
                print(f'    body:    "{body["text"]}" (plain text from the interface file)')
            else:
                # Separators are the coloured runs; two meet where an item is empty.
                bullets = sum(run["text"].count("\u2022") for run in text["runs"]
                              if "foregroundColor" in run)
                print(f'    body:    "{text["string"]}"')
                mode = LINE_BREAK_MODES.get(body["lineBreakMode"],
                                            f'line-break mode {body["lineBreakMode"]}')
                print(f'             {bullets} coloured separator(s), {mode}')


# NSLineBreakMode's values, as a reader of the demo knows them from Interface Builder.
LINE_BREAK_MODES = {
    0: "wrap at word boundaries",
    1: "wrap at any character",
    2: "clip",
    3: "truncate at the head",
    4: "truncate at the tail",
    5: "truncate in the middle",
}


def main(argv):
    if len(argv) >= 3 and argv[1] == "service":
        summarise_service_result(argv[2])
    elif len(argv) >= 3 and argv[1] == "content":
        summarise_content_result(argv[2], argv[3:])
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
