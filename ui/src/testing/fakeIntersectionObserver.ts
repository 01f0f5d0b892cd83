// Elements coming near the view in tests: jsdom has no IntersectionObserver, so a test installs
// this one (`vi.stubGlobal("IntersectionObserver", FakeObserver)`) and fires it as the web view
// does when the observed elements come near.

export class FakeObserver {
  /** Every observer made since the test emptied this list, the newest last. */
  static made: FakeObserver[] = [];
  observed = new Set<Element>();
  constructor(readonly callback: (entries: Array<{ isIntersecting: boolean; target: Element }>) => void) {
    FakeObserver.made.push(this);
  }
  observe(node: Element) {
    this.observed.add(node);
  }
  unobserve(node: Element) {
    this.observed.delete(node);
  }
  disconnect() {
    this.observed.clear();
  }
  /** `nodes` (by default every observed element) come near. */
  fire(nodes: Element[] = [...this.observed]) {
    this.callback(nodes.map((target) => ({ isIntersecting: true, target })));
  }
}
