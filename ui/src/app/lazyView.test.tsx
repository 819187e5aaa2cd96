import { act, render } from "@testing-library/react";
import { lazyView } from "./lazyView";

test("a lazy view draws nothing until its code arrives, fetches it once, and later draws at once", async () => {
  let fetches = 0;
  let arrive!: () => void;
  const Greeting = lazyView<{ name: string }>(() => {
    fetches += 1;
    return new Promise((resolve) => {
      arrive = () => resolve(({ name }: { name: string }) => <p className="greeting">Hello {name}</p>);
    });
  });
  const first = render(<Greeting name="Ada" />);
  expect(first.container.innerHTML).toBe("");
  await act(async () => arrive());
  expect(first.container.querySelector(".greeting")!.textContent).toBe("Hello Ada");
  first.unmount();

  const again = render(<Greeting name="Bo" />);
  expect(again.container.querySelector(".greeting")!.textContent).toBe("Hello Bo");
  expect(fetches).toBe(1);
});
