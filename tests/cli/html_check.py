"""What the tests ask of every HTML page the programs write."""
import html.parser
import xml.etree.ElementTree as ElementTree


class WellFormedHtml(html.parser.HTMLParser):
    """Every element that is not void closed in order, no script, nothing to fetch."""
    VOID = {"meta", "link", "br", "img", "input", "hr"}

    def __init__(self):
        super().__init__()
        self.open, self.problems = [], []

    def handle_starttag(self, tag, attrs):
        if tag == "script":
            self.problems.append("a script")
        for name, value in attrs:
            if name in ("src", "href") or name.startswith("on"):
                self.problems.append(f"<{tag} {name}={value!r}>")
        if tag not in self.VOID:
            self.open.append(tag)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in self.VOID:
            self.open.pop()

    def handle_endtag(self, tag):
        if not self.open or self.open[-1] != tag:
            self.problems.append(f"</{tag}> closes {self.open[-1:]}")
        else:
            self.open.pop()


def read_page(test, path):
    """The page's text and its XML tree, once `test` has checked it is well formed."""
    text = path.read_text(encoding="utf-8")
    checker = WellFormedHtml()
    checker.feed(text)
    checker.close()
    test.assertEqual(checker.problems, [])
    test.assertEqual(checker.open, [])
    return text, ElementTree.fromstring(text)
