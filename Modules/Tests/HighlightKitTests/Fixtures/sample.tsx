import React from "react";

interface Props {
  title: string;
}

type Size = "s" | "m";

export function Card({ title }: Props): JSX.Element {
  const count: number = 3;
  return <div className="card">{title} {count}</div>;
}

export const Badge = (props: Props) => <span>{props.title}</span>;
