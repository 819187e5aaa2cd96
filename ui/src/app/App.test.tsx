import { render, screen } from "@testing-library/react";
import { App } from "./App";

test("the root view shows the program's version from the build", () => {
  render(<App />);
  expect(screen.getByText("0.1.3")).toBeTruthy();
});
